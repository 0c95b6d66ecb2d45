#pragma once
// Bank exports as the banks write them, shared by the reader's tests and the upload's.

#include <string>
#include <string_view>

namespace brevanto::bank::testing {

// KNAB: a title line above the header, semicolons, quoted cells, a decimal comma, C and D.
inline const std::string kKnabExport =
    "KNAB EXPORT;;;\r\n"
    "Rekeningnummer;Transactiedatum;Valutacode;CreditDebet;Bedrag;Tegenrekeningnummer;Tegenrekeninghouder;"
    "Valutadatum;Betaalwijze;Omschrijving;Type betaling;Machtigingsnummer;Incassant ID;Adres;Referentie;Boekdatum\r\n"
    "\"NL12KNAB0123456789\";\"15-03-2024\";\"EUR\";\"C\";\"250,00\";\"NL20INGB0001234567\";\"Klant BV\";"
    "\"15-03-2024\";\"Ontvangen betaling\";\"Factuur 3\";\"\";\"\";\"\";\"\";\"RF18539007547034\";\"15-03-2024\"\r\n"
    "\"NL12KNAB0123456789\";\"16-03-2024\";\"EUR\";\"D\";\"19,99\";\"NL91ABNA0417164300\";\"Telefoon BV\";"
    "\"16-03-2024\";\"Incasso\";\"Abonnement\";\"\";\"M123\";\"NL00ZZZ\";\"\";\"\";\"16-03-2024\"\r\n";

// Rabobank's header row, its "ë" written as `e_diaeresis` (UTF-8, or Windows-1252 as the bank does).
inline std::string rabo_header(std::string_view e_diaeresis) {
  return "\"IBAN/BBAN\",\"Munt\",\"BIC\",\"Volgnr\",\"Datum\",\"Rentedatum\",\"Bedrag\",\"Saldo na trn\","
         "\"Tegenrekening IBAN/BBAN\",\"Naam tegenpartij\",\"Naam uiteindelijke partij\",\"Naam initi" +
         std::string(e_diaeresis) +
         "rende partij\",\"BIC tegenpartij\",\"Code\",\"Batch ID\",\"Transactiereferentie\",\"Machtigingskenmerk\","
         "\"Incassant ID\",\"Betalingskenmerk\",\"Omschrijving-1\",\"Omschrijving-2\",\"Omschrijving-3\","
         "\"Reden retour\",\"Oorspr bedrag\",\"Oorspr munt\",\"Koers\"\r\n";
}

}  // namespace brevanto::bank::testing
